#include "driver/stop_messages.h"

#include <cassert>
#include <cstddef>
#include <iterator>

namespace vornel {
namespace {

struct MessageText {
  StopMessage message;
  const char* text;  // each {} takes the next field
};

// One row per StopMessage, in its order.
constexpr MessageText kMessageTexts[] = {
    {StopMessage::kOutputNotCreated, "impossibile scrivere il file {}\n"},
    {StopMessage::kControlNotRead, "ERRORE 0 - impossibile leggere il file {}\n"},
    {StopMessage::kLandUseNotRead,
     "ERRORE 1 - impossibile leggere il file {} dell'uso del suolo\n"},
    {StopMessage::kPermeabilityNotRead,
     "ERRORE 2 - impossibile leggere il file {} delle classi di permeabilit\xE0\n"},
    {StopMessage::kBasinsNotRead, "ERRORE 3 - impossibile leggere il file {} dei bacini\n"},
    {StopMessage::kCnGridNotCreated, "ERRORE 4 - impossibile scrivere il file {} del CN\n"},
    {StopMessage::kInvalidItem,
     "ERRORE 5 - valore mancante o non valido per {} nel file vornel.dat\n"},
    {StopMessage::kInputIsAResult, "ERRORE 6 - il file {} coincide con un file dei risultati\n"},
    {StopMessage::kCnGridInUse, "ERRORE 6 - il file {} del CN coincide con un altro file in uso\n"},
    {StopMessage::kInvalidHeaderEntry,
     "ERRORE 7 - intestazione non valida nel file {} alla voce {}\n"},
    {StopMessage::kHeadersDiffer,
     "ERRORE 8 - le intestazioni dei file {} e {} non coincidono alla voce {}\n"},
    {StopMessage::kInvalidCell,
     "ERRORE 9 - valori mancanti o non validi nel file {} dalla riga {}, colonna {}\n"},
    {StopMessage::kFileIncomplete, "ERRORE 10 - impossibile completare la scrittura del file {}\n"},
    {StopMessage::kInvalidArgument, "ERRORE 11 - argomento non valido: {}\n"},
    {StopMessage::kInvalidOptionValue,
     "ERRORE 11 - valore mancante o non valido per l'opzione {}\n"},
};

constexpr bool inOrder() {
  for (size_t index = 0; index < std::size(kMessageTexts); ++index)
    if (static_cast<size_t>(kMessageTexts[index].message) != index) return false;
  return true;
}
static_assert(inOrder());

}  // namespace

std::string messageOf(StopMessage message, std::initializer_list<std::string_view> fields) {
  const std::string_view text = kMessageTexts[static_cast<size_t>(message)].text;
  std::string filled;
  const std::string_view* field = fields.begin();
  size_t from = 0;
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
