#pragma once
// Names shared by the GTK backend (UI process) and its web-process extension. Both sides are
// built from this one header, so they cannot drift.

namespace oriel::gtk_ipc {

// Web process to UI process: one text that a document posted, with the document's own frame.
// Parameters "(ttbss)": frame id, document id (never 0), whether it is the top-level frame, the
// address that the document was made with (or its current one, where that has the same origin),
// text.
inline constexpr const char* kPostedMessage = "oriel.posted";

// Web process to UI process: a subframe has left its page, with its document. Parameters "(t)":
// the frame id.
inline constexpr const char* kFrameGone = "oriel.frame-gone";

// UI process to web process: evaluate a script in one frame. Parameters "(tts)": frame id (0: the
// page's top-level frame), document id (0: whichever document the frame holds; otherwise the
// script runs only while the frame still holds that document), script.
inline constexpr const char* kEvaluateInFrame = "oriel.evaluate";

// UI process to web process: answer a call by calling the page's callback "_<number>" with a JSON
// value. Parameters "(ttuss)": frame id (0: the page's top-level frame), the document that made
// the call, callback number, the value as JSON text, and the script that warns on the console
// when the page has no such callback. Only that document is answered; a later document of its
// origin in the frame gets the warning, any other nothing.
inline constexpr const char* kAnswer = "oriel.answer";

// UI process to web process, answered with a reply of the same name: which documents of the
// page's frames have ended without a successor that runs script (one that runs none never
// announces itself). Reply parameters "(a(tt))": frame id (0: the top-level frame) and document.
inline constexpr const char* kEndedDocuments = "oriel.ended-documents";

// The file name of the extension module, looked for in the extension folder.
inline constexpr const char* kExtensionFile = "oriel-web-extension.so";

// The folder, beside the executable, that holds the installed extension.
inline constexpr const char* kExtensionFolder = "oriel-webkit";

}  // namespace oriel::gtk_ipc
