#ifndef VORNEL_DRIVER_BANNER_H
#define VORNEL_DRIVER_BANNER_H

namespace vornel {

class ByteSource;
class TextWriter;

/// Prints the banner on the console, with its two pauses.
void showBanner(TextWriter& console, ByteSource& keyboard);

/// Prints the prompt and takes one character from the keyboard; returns at once at its end.
void pauseForEnter(TextWriter& console, ByteSource& keyboard);

}  // namespace vornel

#endif
