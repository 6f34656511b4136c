// The Define menu's "Link files": the Link Files screen lives with the links
// (a later layer) and is installed here from above.
#pragma once

struct DefineLinkHooks {
  // Runs the Link Files screen; null: links cannot be defined.
  void (*editLinks)() = nullptr;
};
extern DefineLinkHooks gDefineLinkHooks;
