// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "history/store/snapshot.h"

#include "reading/png.h"

#include <utility>

namespace pelmora {

std::string_view sourceKindName(SourceKind kind)
{
    return kind == SourceKind::Download ? "download" : "files";
}

Snapshot readSnapshot(PngBytes tradesPng, PngBytes ordersPng, std::int16_t pairKind, SnapshotSource source,
                      std::int64_t takenAt)
{
    Snapshot s;
    // The errors name each picture as the file route names its files.
    s.reading = readPictures(decodePng(tradesPng, quotedFileName(source.trades)),
                             decodePng(ordersPng, quotedFileName(source.orders)), pairKind);
    s.takenAt = takenAt;
    s.source = std::move(source);
    s.tradesPng = std::move(tradesPng);
    s.ordersPng = std::move(ordersPng);
    return s;
}

} // namespace pelmora
