// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/pair_document.h"

#include "reading/png.h"

#include <string>
#include <utility>

namespace pelmora {

PairDocument::PairDocument(QObject* parent)
    : QObject(parent)
{
}

void PairDocument::setPairKind(std::int16_t kind)
{
    // An unchanged pair sends no signal, unlike the other setters here, which signal even an equal
    // value.
    if (kind == pairKind_)
        return;
    pairKind_ = kind;
    emit pairChanged();
}

void PairDocument::setPicture(Side side, PictureFile picture)
{
    (side == Side::Trades ? trades_ : orders_) = std::move(picture);
    // Noted before the resets, so that snapshotChanged is sent only if there was a snapshot. Both
    // fields are cleared before the first signal: a slot that asks already finds the pictures
    // without one.
    const bool hadSnapshot = snapshotId_ || snapshotTime_;
    snapshotId_.reset();
    snapshotTime_.reset();
    emit picturesChanged();
    if (hadSnapshot)
        emit snapshotChanged();
    if (reading_)
        setReading(std::nullopt);
}

void PairDocument::picturesRepainted()
{
    // pixels() gives out a reference, so a repaint goes unnoticed until this call. Unlike
    // setPicture(), it leaves the snapshot and the reading standing.
    emit picturesChanged();
}

void PairDocument::setScales(std::int32_t trades, std::int32_t orders)
{
    scaleTrades_ = trades;
    scaleOrders_ = orders;
    emit valuesChanged();
}

void PairDocument::setPipSize(std::string pip)
{
    pipSize_ = std::move(pip);
    emit valuesChanged();
}

void PairDocument::setPriceRead(double price)
{
    priceRead_ = price;
    emit valuesChanged();
}

void PairDocument::setPriceApplied(double price)
{
    priceApplied_ = price;
    emit valuesChanged();
}

void PairDocument::setProfiles(ProfileSet profiles)
{
    profiles_ = std::move(profiles);
    emit valuesChanged();
}

void PairDocument::setSnapshotId(std::int64_t id)
{
    snapshotId_ = id;
    emit snapshotChanged();
}

void PairDocument::setSnapshotTime(const QDateTime& takenAt)
{
    snapshotTime_ = takenAt;
    emit snapshotChanged();
}

void PairDocument::setReading(std::optional<ShownReading> reading)
{
    reading_ = std::move(reading);
    emit readingChanged();
}

bool PairDocument::hasPicturesToStore() const
{
    // Pictures known only as pixels, without their file's bytes, do not count.
    return !snapshotTime_ && !trades_.png.empty() && !orders_.png.empty();
}

Snapshot PairDocument::snapshotToStore(std::int64_t takenAt) const
{
    Snapshot s;
    s.takenAt = takenAt;
    // There is one kind for both pictures, taken from the trades picture; the two places are kept
    // apart.
    s.source = SnapshotSource{trades_.origin.kind, trades_.origin.where, orders_.origin.where};
    s.reading.pairKind = pairKind_;
    s.reading.currentPrice = priceRead_;
    s.reading.scaleTrades = scaleTrades_;
    s.reading.scaleOrders = scaleOrders_;
    Picture tradesCopy = trades_.picture;
    Picture ordersCopy = orders_.picture;
    ReadProfiles(tradesCopy, ordersCopy, s.reading.profiles);
    s.tradesPng = trades_.png;
    s.ordersPng = orders_.png;
    return s;
}

void PairDocument::showSnapshot(Snapshot s)
{
    const std::string of = " picture of snapshot " + std::to_string(s.id);
    Picture trades = decodePng(s.tradesPng, "The trades" + of);
    Picture orders = decodePng(s.ordersPng, "The orders" + of);

    setPairKind(s.reading.pairKind);
    // The bytes are moved out, which is why they were decoded first. The source is copied, as the
    // reading's row needs it below.
    setPicture(Side::Trades, {std::move(trades), std::move(s.tradesPng), {s.source.kind, s.source.trades}});
    setPicture(Side::Orders, {std::move(orders), std::move(s.ordersPng), {s.source.kind, s.source.orders}});
    // After both setPicture() calls, which clear the time and the id. The fields are set directly,
    // so one snapshotChanged covers both.
    snapshotTime_ = QDateTime::fromSecsSinceEpoch(s.takenAt);
    snapshotId_ = s.id;
    emit snapshotChanged();
    ShownReading reading;
    reading.row.id = s.id;
    reading.row.pairKind = s.reading.pairKind;
    reading.row.takenAt = s.takenAt;
    reading.row.source = s.source;
    reading.row.currentPrice = s.reading.currentPrice;
    reading.row.scaleTrades = s.reading.scaleTrades;
    reading.row.scaleOrders = s.reading.scaleOrders;
    reading.profiles = s.reading.profiles;
    // Comes last, since setPicture() would have dropped a reading set earlier.
    setReading(std::move(reading));
}

} // namespace pelmora
