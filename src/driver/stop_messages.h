#ifndef VORNEL_DRIVER_STOP_MESSAGES_H
#define VORNEL_DRIVER_STOP_MESSAGES_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace vornel {

/// Where a stopping message goes besides the console.
enum class MessageCopy { kConsoleOnly, kConsoleAndLog };

/// Every message with which a run stops, or reports a file it could not complete.
enum class StopMessage {
  kOutputNotCreated,      ///< the run log, vornel.ris or vornel.csv: its name
  kControlNotRead,        ///< ERRORE 0: vornel.dat's name
  kLandUseNotRead,        ///< ERRORE 1: the grid's name
  kPermeabilityNotRead,   ///< ERRORE 2: the grid's name
  kBasinsNotRead,         ///< ERRORE 3: the grid's name
  kCnGridNotCreated,      ///< ERRORE 4: the CN grid's name
  kRunoffGridNotCreated,  ///< ERRORE 4: the runoff grid's name
  kInvalidItem,           ///< ERRORE 5: the item of vornel.dat
  kInputIsAResult,        ///< ERRORE 6: the input grid's name
  kCnGridInUse,           ///< ERRORE 6: the CN grid's name
  kRunoffGridInUse,       ///< ERRORE 6: the runoff grid's name
  kInvalidHeaderEntry,    ///< ERRORE 7: the grid's name, the entry
  kHeadersDiffer,         ///< ERRORE 8: the land-use grid's name, the other's, the entry
  kInvalidCell,           ///< ERRORE 9: the grid's name, the row, the column
  kFileIncomplete,        ///< ERRORE 10: the file's name
  kInvalidArgument,       ///< ERRORE 11: the argument
  kInvalidOptionValue,    ///< ERRORE 11: the option
};

/// The message's text with its fields, in the order of the comments above.
std::string messageOf(StopMessage message, std::initializer_list<std::string_view> fields);

/// Where the message goes besides the console: the run log, but for an output that could not be
/// created, whose failure the log may be.
MessageCopy copyOf(StopMessage message);

/// Why a stage stopped the run: the message, filled, and where it goes. The stage hands it back,
/// and the run's end alone shows it.
struct RunStop {
  std::string text;
  MessageCopy copy = MessageCopy::kConsoleAndLog;
};

/// The stop with the message and its fields.
[[nodiscard]] inline RunStop stopOf(StopMessage message,
                                    std::initializer_list<std::string_view> fields) {
  return {messageOf(message, fields), copyOf(message)};
}

}  // namespace vornel

#endif
