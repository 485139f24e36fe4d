#ifndef VORNEL_DRIVER_BANNER_H
#define VORNEL_DRIVER_BANNER_H

namespace vornel {

class TextReader;
class TextWriter;

/// Prints the banner on the console, with its two pauses.
void showBanner(TextWriter& console, TextReader& keyboard);

/// Prints the prompt and takes one character from the keyboard; returns at once at its end.
void pauseForEnter(TextWriter& console, TextReader& keyboard);

}  // namespace vornel

#endif
