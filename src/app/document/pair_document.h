// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window shows, in one place: the pair, both pictures with
// their bytes and origin, the scales, the pip size, the price read and the
// price applied, the profiles, and the snapshot of the history shown. The
// windows show it and the history, the signals and the export take it;
// none of them reads a widget for data.
#include "history/store/snapshot.h"
#include "reading/picture.h"
#include "reading/profiles.h"

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

// Where a picture came from: a file path, or the address it was downloaded from.
struct PictureOrigin {
    SourceKind kind = SourceKind::Files;
    std::string where;
};

// A picture as read from its file, with the file's bytes and origin for the
// history; bytes and origin are empty when not known.
struct PictureFile {
    Picture picture;
    PngBytes png;
    PictureOrigin origin;
};

// What the chart's figures are read from: the pictures read last, or the
// snapshot loaded from the history.
struct ShownReading {
    SnapshotRow row;  // pair, applied price, scales; the id once in the history
    ProfileSet profiles;
};

class PairDocument : public QObject {
    Q_OBJECT
public:
    enum class Side { Trades, Orders };

    explicit PairDocument(QObject* parent = nullptr);

    // 0 until a pair command runs, then 1..5.
    std::int16_t pairKind() const { return pairKind_; }
    void setPairKind(std::int16_t kind);

    const PictureFile& picture(Side side) const { return side == Side::Trades ? trades_ : orders_; }
    const PictureFile& trades() const { return trades_; }
    const PictureFile& orders() const { return orders_; }
    // New pictures, not read yet: nothing of the last reading stands, and
    // they are no snapshot of the history.
    void setPicture(Side side, PictureFile picture);
    // Readers that repaint pixels write here, then call picturesRepainted().
    Picture& pixels(Side side) { return side == Side::Trades ? trades_.picture : orders_.picture; }
    void picturesRepainted();

    // The scales read from the pictures, whole numbers.
    std::int32_t scaleTrades() const { return scaleTrades_; }
    std::int32_t scaleOrders() const { return scaleOrders_; }
    void setScales(std::int32_t trades, std::int32_t orders);

    // The pip size as the pair writes it.
    const std::string& pipSize() const { return pipSize_; }
    void setPipSize(std::string pip);

    // Read from the orders picture by the last pair command.
    double priceRead() const { return priceRead_; }
    void setPriceRead(double price);
    // Applied last; the chart and the export are placed around it.
    double priceApplied() const { return priceApplied_; }
    void setPriceApplied(double price);

    // The bar profiles of the last GetData.
    const ProfileSet& profiles() const { return profiles_; }
    void setProfiles(ProfileSet profiles);

    // The history's snapshot of the pictures shown, once stored or loaded.
    std::optional<std::int64_t> snapshotId() const { return snapshotId_; }
    void setSnapshotId(std::int64_t id);
    // When the pictures came from the history: the time they were taken,
    // which the stamp and the export then use instead of the clock.
    const std::optional<QDateTime>& snapshotTime() const { return snapshotTime_; }
    bool fromHistory() const { return snapshotTime_.has_value(); }
    void setSnapshotTime(const QDateTime& takenAt);

    // Empty while the pictures shown have not been read.
    const std::optional<ShownReading>& reading() const { return reading_; }
    void setReading(std::optional<ShownReading> reading);

    // Both pictures came with their files and are no snapshot of the history yet.
    bool hasPicturesToStore() const;
    // The snapshot the history keeps of what is shown, taken at `takenAt`
    // (seconds since 1970): the pictures' bytes and origin, the pair, the
    // scales, the price read, and the profiles read from copies, since that
    // reading repaints pixels. Raises the readers' error.
    Snapshot snapshotToStore(std::int64_t takenAt) const;
    // Shows a stored snapshot as a file command shows two files: both
    // pictures are decoded before anything changes, so a damaged snapshot
    // changes nothing; its figures as stored stand until the chart reads
    // it again. Raises the decoder's error.
    void showSnapshot(Snapshot s);

signals:
    void pairChanged();
    // Either picture was replaced or repainted.
    void picturesChanged();
    // Scales, pip size, prices or profiles.
    void valuesChanged();
    void snapshotChanged();
    // What the chart's figures are read from changed: pictures read, a
    // snapshot loaded, or new pictures not read yet.
    void readingChanged();

private:
    std::int16_t pairKind_ = 0;
    PictureFile trades_;
    PictureFile orders_;
    std::int32_t scaleTrades_ = 0;
    std::int32_t scaleOrders_ = 0;
    std::string pipSize_;
    double priceRead_ = 0;
    double priceApplied_ = 0;
    ProfileSet profiles_;
    std::optional<std::int64_t> snapshotId_;
    std::optional<QDateTime> snapshotTime_;
    std::optional<ShownReading> reading_;
};

} // namespace pelmora
