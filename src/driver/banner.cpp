/*
 * Prints a fixed Italian introduction on the console and waits for the keyboard at two points in
 * it. The text is a constant table of rows, each an empty line, a line of text or a pause.
 * showBanner walks it in order and turns each row into console writes or a call to pauseForEnter,
 * so the wording and the places of the pauses change in the table alone.
 */
#include "driver/banner.h"

#include "textio/byte_source.h"
#include "textio/text_writer.h"

namespace vornel {
namespace {

enum class Item { kEmpty, kText, kPause };

// text is read for kText rows only; the other kinds leave it at the empty default.
struct BannerItem {
  Item kind;
  const char* text = "";
};

constexpr BannerItem kEmptyLine{Item::kEmpty};
constexpr BannerItem kPause{Item::kPause};
constexpr BannerItem line(const char* text) { return {Item::kText, text}; }

// The space after \xE0 ends the hex escape: a letter from a to f or a digit there would be taken
// into it.
constexpr BannerItem kBanner[] = {
    kEmptyLine,
    line("Programma: VORNEL       (progetto VORNEL, versione del " VORNEL_VERSION_YEAR ")"),
    kEmptyLine,
    line("Programma per la valutazione del Curve Number (CN del Soil"),
    line("Conservation Service) in funzione dell'uso del suolo e della"),
    line("litologia (permeabilita') in diversi bacini idrografici, il"),
    line("programma necessita dei file grid in formato ASC (esportati da "),
    line("Arcview) dell'uso del suolo, della litologia e della ripartizione"),
    line("in bacini idrografici oltre che della matrice dei valori di CN."),
    kEmptyLine,
    line("il programma necessita del file vornel.dat dove sono definiti:"),
    line("pf  : file grid dell'uso del suolo in input (in formato ASC)"),
    line("pf1 : file grid delle classi di permeabilit\xE0 in input (in formato ASC)"),
    line("pf4 : file grid dei bacini idrografici in input (in formato ASC)"),
    line("pf2 : file grid del CN in output (in formato ASC)"),
    line("n1  : numero classi uso del suolo"),
    line("n2  : numero classi di permeabilita'"),
    line("nbac: numero bacini"),
    line("MM(n1,n2) : matrice dei valori di CN (n1 => colonne, n2 => righe)"),
    kEmptyLine,
    kEmptyLine,
    kPause,
    kEmptyLine,
    line("il programma produce in output:"),
    line("file grid del CN in output (in formato ASC)"),
    line("file testo vornel.ris con i valori di CN corrispondenti ai bacini"),
    line("file testo vornel.log con indicazioni utili in caso di problemi"),
    kEmptyLine,
    line("Il programma VORNEL appartiene ai suoi sviluppatori e viene fornito"),
    line("cosi' com'e', senza garanzie di alcun tipo. Gli sviluppatori non si"),
    line("assumono alcuna responsabilita' per l'uso del programma ne' per i"),
    line("risultati che se ne ottengono: chi lo usa ne verifica i risultati e"),
    line("ne risponde in proprio."),
    kEmptyLine,
    line("Le versioni aggiornate del programma e le applicazioni che lo"),
    line("accompagnano si trovano nel repository del progetto VORNEL, con la"),
    line("documentazione e gli esempi d'uso."),
    kEmptyLine,
    line("contatti: le segnalazioni si aprono nel repository del progetto"),
    kEmptyLine,
    kEmptyLine,
    kPause,
};

}  // namespace

void pauseForEnter(TextWriter& console, ByteSource& keyboard) {
  console.write("premere Enter per continuare \n");
  console.flush();  // everything printed so far is on the screen before the wait
  // The character is dropped, and the rest of a typed line stays unread: after "ab" and Enter,
  // this pause takes "a" and the next one takes "b" without waiting.
  keyboard.get();
}

void showBanner(TextWriter& console, ByteSource& keyboard) {
  for (const BannerItem& item : kBanner) {
    switch (item.kind) {
      case Item::kEmpty: console.write("\n"); break;
      case Item::kText:
        console.write(item.text);
        // Adds a space before the line end, so the row ending in "esportati da " is printed with
        // two.
        console.write(" \n");
        break;
      case Item::kPause: pauseForEnter(console, keyboard); break;
    }
  }
}

}  // namespace vornel
