#pragma once
// The one shape of every question the shell asks a person for a page: whose page asks, what it
// asks, and two answers, the refusing one first. A question never grows wider than the screen nor
// hides what it asks: a long host shows its end (the registrable domain, which says who it really
// is) and loses its beginning, a long address shows its beginning and its end, and the whole
// address is there on demand. The keyboard starts on the refusing answer, and the accepting one
// takes no keyboard focus at all: no Tab, Space or Enter pressed in passing agrees to anything;
// its mnemonic and the pointer still do.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace oriel::gtk {

// An origin ("scheme://host[:port]") as a question shows it: a host longer than kMaxShownHost
// characters keeps its registrable domain and as many labels before it as fit, behind an
// ellipsis ("https://…lumivar.app.example.com"). Anything else comes back as it was.
inline constexpr std::size_t kMaxShownHost = 48;
std::string shown_origin(std::string_view origin);

// An address as a question shows it: one of more than kMaxShownAddress characters keeps its
// first and last characters around an ellipsis, so that where it goes and how it ends are both
// in sight. Invalid UTF-8 is replaced; the cut never splits a character.
inline constexpr std::size_t kMaxShownAddress = 200;
std::string shown_address(std::string_view address);

struct Question {
  std::string title;   // what is asked, with the asker's origin as shown_origin shows it
  std::string detail;  // a sentence below it
  // The address the question is about, shown as shown_address shows it; when that is not all of
  // it, the whole address is offered behind an expander.
  std::optional<std::string> address;
  const char* refuse;  // the refusing answer's label, with its mnemonic ("_Cancel")
  const char* accept;  // the accepting answer's label ("_Open")
};

// The dialog's answers; closing it otherwise answers GTK_RESPONSE_DELETE_EVENT.
enum QuestionResponse { kQuestionAccept = 1, kQuestionRefuse = 2 };

// A modal dialog over parent (which may be null) asking the question, shown, with the keyboard on
// the refusing answer; destroyed with its parent. The caller connects to "response".
GtkWidget* ask_question(GtkWindow* parent, const Question& question);

}  // namespace oriel::gtk
