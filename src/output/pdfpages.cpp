// PDF pages through cairo.
#include "output/pdfpages.h"

#ifdef CORVELLA_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "output/printers.h"
#include "platform/cp437.h"

namespace {

// Collects report lines a page at a time and draws each page into a PDF surface, one character per
// column cell. Open fixes the cell size and page height, Line fills the page held in lines_, and
// Render draws and empties it when the page is full, ended or closed. Close must be called to draw
// the last lines and learn whether writing succeeded; the destructor only frees the cairo objects.
constexpr double kPointsPerInch = 72;
constexpr double kPageWidthInches = 8.5;
// Advance of DejaVu Sans Mono in ems.
constexpr double kMonoAdvance = 0.6021;
constexpr const char* kFont = "DejaVu Sans Mono";

// Any other code counts as 10 to the inch, which makes a column 72 / 10 = 7.2 points wide.
double CharsPerInch(int spacing) {
  switch (spacing) {
    case kWide: return 5;
    case kWideCompressed: return 8.5;
    case kCompressed: return 17.1;
    default: return 10;
  }
}

}  // namespace

struct PdfPages::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double width = 0, height = 0;
  // The context goes before the surface it draws on. Close sets both pointers to null, so nothing
  // is freed twice.
  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

PdfPages::PdfPages() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
PdfPages::~PdfPages() = default;

// With 66 lines at 6 to the inch a line is 12 points high and the page 612 by 792 points. If the
// surface fails, cr stays null, and Render and Close then do nothing.
bool PdfPages::Open(const std::string& path, int paperLines, int charSpacing, int lineSpacing) {
  paperLines_ = std::max(paperLines, 1);
  charWidth_ = kPointsPerInch / CharsPerInch(charSpacing);
  lineHeight_ = kPointsPerInch / (lineSpacing == kEightLpi ? 8 : 6);
  impl_->width = kPageWidthInches * kPointsPerInch;
  impl_->height = paperLines_ * lineHeight_;
  impl_->surface = cairo_pdf_surface_create(path.c_str(), impl_->width, impl_->height);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) return false;
  impl_->cr = cairo_create(impl_->surface);
  return cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS;
}

void PdfPages::Line(const std::string& text, const std::string& attrs) {
  // A full page is drawn only when a further line arrives, so 66 lines followed by EndPage make
  // one page, not two.
  if (static_cast<int>(lines_.size()) >= paperLines_) Render();
  lines_.emplace_back(text, attrs);
  pageStarted_ = true;
}

void PdfPages::EndPage() {
  Render();
}

// Draws the page held and shows it: runs of one attribute at their columns.
void PdfPages::Render() {
  cairo_t* cr = impl_->cr;
  if (cr == nullptr) return;
  size_t longest = 0;
  for (const auto& l : lines_) longest = std::max(longest, l.first.size());
  // At 7.2 points a column, 84 characters just fill the 612 points; 100 characters widen this page
  // to 727.2. The size has to be set before anything is drawn on the page.
  double width = std::max(impl_->width, (longest + 1) * charWidth_);
  cairo_pdf_surface_set_size(impl_->surface, width, impl_->height);
  // Picks the font size whose advance equals the column width: 7.2 / 0.6021 is about 11.96 points.
  double size = charWidth_ / kMonoAdvance;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (size_t row = 0; row < lines_.size(); ++row) {
    const std::string& text = lines_[row].first;
    const std::string& attrs = lines_[row].second;
    double baseline = (row + 0.8) * lineHeight_;
    size_t i = 0;
    while (i < text.size()) {
      // Characters beyond the end of attrs count as attribute 0.
      uint8_t a = i < attrs.size() ? static_cast<uint8_t>(attrs[i]) : 0;
      size_t j = i;
      std::string run;
      while (j < text.size() && (j < attrs.size() ? static_cast<uint8_t>(attrs[j]) : 0) == a) {
        uint8_t c = static_cast<uint8_t>(text[j]);
        cp437::AppendUtf8(run, c == 0 ? U' ' : cp437::ToUnicode(c));
        ++j;
      }
      // 09h gives bold and underline together; 07h gives neither.
      bool bold = (a & 0x08) != 0, under = (a & 0x07) == 1;
      // A run of spaces draws no glyphs but may still be underlined below.
      bool blank = run.find_first_not_of(' ') == std::string::npos;
      if (!blank) {
        cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
        // Each character at its column, so that the columns hold whatever
        // the font's metrics.
        size_t col = i;
        size_t pos = 0;
        // Each code page 437 byte became one UTF-8 sequence of one or more bytes, so pos moves by
        // bytes while col moves by one.
        while (pos < run.size()) {
          size_t start = pos;
          cp437::DecodeUtf8(run, pos);
          std::string ch = run.substr(start, pos - start);
          if (ch != " ") {
            cairo_move_to(cr, col * charWidth_, baseline);
            cairo_show_text(cr, ch.c_str());
          }
          ++col;
        }
      }
      if (under) {
        cairo_set_line_width(cr, size / 14);
        cairo_move_to(cr, i * charWidth_, baseline + size * 0.15);
        cairo_line_to(cr, j * charWidth_, baseline + size * 0.15);
        cairo_stroke(cr);
      }
      i = j;
    }
  }
  cairo_show_page(cr);
  ++pages_;
  lines_.clear();
  pageStarted_ = false;
}

bool PdfPages::Close() {
  if (impl_->cr == nullptr) return false;
  if (!lines_.empty()) Render();
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  // Finishing writes out what is left of the file, so the status is read after it and before the
  // surface is destroyed.
  cairo_surface_finish(impl_->surface);
  bool ok = cairo_surface_status(impl_->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(impl_->surface);
  impl_->surface = nullptr;
  // Nothing else draws with cairo: its caches and the font configuration
  // are given back (they are built again for the next file).
  cairo_debug_reset_static_data();
  // Comes after cairo's reset, whose caches can still hold fontconfig objects.
  FcFini();
  return ok;
}

#else  // built without cairo: every PDF destination is refused at Open.

// An empty Impl keeps the unique_ptr member valid without cairo.
struct PdfPages::Impl {};

PdfPages::PdfPages() : impl_(std::make_unique<Impl>()) {}
PdfPages::~PdfPages() = default;
bool PdfPages::Open(const std::string&, int, int, int) { return false; }
void PdfPages::Line(const std::string&, const std::string&) {}
void PdfPages::EndPage() {}
void PdfPages::Render() {}
bool PdfPages::Close() { return false; }

#endif
