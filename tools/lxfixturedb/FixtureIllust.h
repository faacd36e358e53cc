#pragma once

// The illustrations of the sample manuals: three pages of one illustration type, drawn
// here as line pictures of a unit (its front, its terminal block, its rear), each with an
// overlay of numbered callouts that leaves the picture visible around them, and a back
// image for the browser's background. The second page's picture is a JPEG, the others and
// every overlay PNG.

#include "FixtureManual.h"

#include <QString>
#include <QStringList>

namespace fixture {

// Adds the pages of Type and their pictures to M (ids after the images it holds). The
// callouts name the pages Own (of M itself) and Other (of a manual in another language)
// in turn; with Missing, one callout of the third page also names that page, of a manual
// the library does not hold. False (M unchanged) when a picture could not be encoded.
bool AddSampleIllustrations(Manual& M, const QString& Type, const QStringList& Own, const QStringList& Other,
                            const QString& Missing = QString());

} // namespace fixture
