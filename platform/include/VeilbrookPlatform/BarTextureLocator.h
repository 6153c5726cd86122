#pragma once

#include <QImage>
#include <QRectF>

#include <vector>

namespace veilbrook {

// Finds the texture that linear codes (EAN, UPC, Code 128, ITF, DataBar and
// the like) are drawn with, whether or not a reader can decode the symbol:
// a band of many straight, parallel edges whose dark bars and light gaps
// vary in width. It is the linear counterpart of `moduleTextureRegions`.
//
// The image is looked at in cells, at a few scales so that bars from one to
// some tens of pixels wide are seen a few pixels wide. A cell is bar texture
// when it has contrast and its edges run in one direction (the coherence of
// its gradients is high): text and photographed texture have edges in many
// directions. Neighbouring cells of one direction form a group; a group that
// spans enough bars is kept when lines drawn across its bars meet many bars
// and gaps of several widths (regular stripes of cloth, blinds or fences have
// one width). Each region is returned whole, with room for the quiet zone on
// both ends and grown along the bars, as the bounds of the turned band in
// pixels of the image.
std::vector<QRectF> barTextureRegions(const QImage& grey);

} // namespace veilbrook
