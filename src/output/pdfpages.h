// Report pages as a PDF file, drawn through cairo in a monospaced font
// (DejaVu Sans Mono): the print destination NAME.pdf. The report engine
// hands over the lines it would print (characters in code page 437, an
// attribute byte each: 08h bold, low three bits 1 underline) and the ends
// of its pages, so that the PDF has the same pages and lines as the file
// destination.
//
// Page size: the paper length in lines at the line spacing (6 or 8 lines
// to the inch) high, 8.5 inches wide at the character spacing (5, 8.5, 10
// or 17 characters to the inch), wider when a line of the page needs it.
//
//   PdfPages pdf;
//   if (!pdf.Open(path, 66, kNormalPitch, kSixLpi)) ...
//   pdf.Line(text, attrs) ...; pdf.EndPage(); ... if (!pdf.Close()) ...
//
// A build without cairo (CORVELLA_HAVE_CAIRO undefined) keeps the class, and
// Open always fails, so the destination is refused as unsuccessful.
#pragma once
#include <memory>
#include <string>
#include <vector>

class PdfPages {
 public:
  PdfPages();
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // Creates the file at the host path. paperLines: lines to a page (at least
  // 1); charSpacing, lineSpacing: the print options' codes (printers.h).
  bool Open(const std::string& path, int paperLines, int charSpacing, int lineSpacing);
  // One line of the current page; a page holding paperLines lines is ended
  // first.
  void Line(const std::string& text, const std::string& attrs);
  // Ends the current page (the form feed); a page with no line yet is
  // still a page, as a form feed right after another makes one.
  void EndPage();
  // Ends a page that holds lines and finishes the file; false when the file
  // could not be written. Pages end on their own at the paper length.
  bool Close();
  // Pages written so far.
  int Pages() const { return pages_; }

 private:
  void Render();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int paperLines_ = 66;
  double charWidth_ = 7.2;   // points
  double lineHeight_ = 12;   // points
  std::vector<std::pair<std::string, std::string>> lines_;  // the current page
  bool pageStarted_ = false;
  int pages_ = 0;
};
