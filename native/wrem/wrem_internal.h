#pragma once
// Internals shared by the parts of libwrem.
namespace velmo::wrem {
// Whether the application asked for the core's diagnostics (WremSetDebug).
// Diagnostics never carry keys, seeds, tokens or payloads.
bool debugOn();
}  // namespace velmo::wrem
