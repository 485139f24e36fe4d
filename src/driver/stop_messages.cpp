/*
 * Turns a StopMessage and its fields into the text shown to the user, and decides whether that
 * text also goes to the run log. The enumerator's value is the index into the text table, so the
 * enum and the table must keep the same order.
 */
#include "driver/stop_messages.h"

#include <cassert>
#include <cstddef>
#include <iterator>

namespace vornel {
namespace {

// By StopMessage, in its order; each {} takes the next field.
constexpr const char* kMessageTexts[] = {
    "impossibile scrivere il file {}\n",
    "ERRORE 0 - impossibile leggere il file {}\n",
    "ERRORE 1 - impossibile leggere il file {} dell'uso del suolo\n",
    "ERRORE 2 - impossibile leggere il file {} delle classi di permeabilit\xE0\n",
    "ERRORE 3 - impossibile leggere il file {} dei bacini\n",
    "ERRORE 4 - impossibile scrivere il file {} del CN\n",
    "ERRORE 4 - impossibile scrivere il file {} del deflusso\n",
    "ERRORE 5 - valore mancante o non valido per {} nel file vornel.dat\n",
    "ERRORE 6 - il file {} coincide con un file dei risultati\n",
    "ERRORE 6 - il file {} del CN coincide con un altro file in uso\n",
    "ERRORE 6 - il file {} del deflusso coincide con un altro file in uso\n",
    "ERRORE 7 - intestazione non valida nel file {} alla voce {}\n",
    "ERRORE 8 - le intestazioni dei file {} e {} non coincidono alla voce {}\n",
    "ERRORE 9 - valori mancanti o non validi nel file {} dalla riga {}, colonna {}\n",
    "ERRORE 10 - impossibile completare la scrittura del file {}\n",
    "ERRORE 11 - argomento non valido: {}\n",
    "ERRORE 11 - valore mancante o non valido per l'opzione {}\n",
};
// Compares counts only, with kInvalidOptionValue taken as the last enumerator: a new message must
// go before it, its text at the same position.
static_assert(std::size(kMessageTexts) ==
              static_cast<size_t>(StopMessage::kInvalidOptionValue) + 1);

}  // namespace

std::string messageOf(StopMessage message, std::initializer_list<std::string_view> fields) {
  const std::string_view text = kMessageTexts[static_cast<size_t>(message)];
  std::string filled;
  const std::string_view* field = fields.begin();
  size_t from = 0;
  // The search runs over the template and resumes after each {}, so braces inside a file name are
  // copied as they are. For "ERRORE 11 - argomento non valido: {}\n" with the field "-x", the loop
  // appends the text up to the braces, then "-x", and the return adds the newline.
  for (size_t at; (at = text.find("{}", from)) != std::string_view::npos; from = at + 2) {
    assert(field != fields.end());
    filled.append(text, from, at - from);
    if (field != fields.end()) filled.append(*field++);
  }
  assert(field == fields.end());
  return filled.append(text, from);
}

MessageCopy copyOf(StopMessage message) {
  return message == StopMessage::kOutputNotCreated ? MessageCopy::kConsoleOnly
                                                   : MessageCopy::kConsoleAndLog;
}

}  // namespace vornel
