#pragma once
// Vantor::Q6Z::ProToolsRegion: a Sample assembled from the text description of a recorded
// region of a host session: a list of mono audio files, each with a frame range and a place in
// the region. The content cache builds one when asked to load a region description and renders
// it to a WAV file; until then it has no path.
//
// Description: a first line of the byte 0x01, the sample rate in decimal, one separator and the
// region's name; then one line per piece: destination, start and end frame (decimal, blank
// separated; destinations may be negative, they count from the smallest), a tab and the path of
// a mono audio file. Files named x.L.wav / x.R.wav (or .Ls. /
// .Rs.), or two lines with equal numbers, make a stereo region. Pieces whose files are missing add
// silence; a rate below 40000, no frames or more than 1000 seconds give an empty region.
//
// Threading: built on the content cache's (non-real-time) thread; it reads files.

#include "dsp/parts/content/Sample.h"

namespace Vantor::Q6Z {

class ProToolsRegion : public Sample {
public:
    // The pieces are opened directly through Q6File::open (a host's open function sees them).
    ProToolsRegion(ContentItemOwner* owner, const char* description);

    // The name given on the description's first line (characters after the rate and its one
    // separator, up to the first control character); empty when there is none.
    static void regionName(const char* description, char* name, int capacity) noexcept;

    static constexpr const char* kShortFileMessage =
        "The number of frames given to us by ProTools exceeds the length of the file\nReading as much as possible\n";

private:
    struct Piece;
    void addPiece(const Piece& piece, int64_t destinationBase);
};

} // namespace Vantor::Q6Z
