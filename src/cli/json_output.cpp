// SPDX-License-Identifier: GPL-3.0-or-later
#include "json_output.h"

#include "numbers.h"
#include "pairs.h"

namespace pelmora {

nlohmann::ordered_json toJson(const PairReading& r)
{
    using json = nlohmann::ordered_json;
    const PairInfo* pair = findPair(r.pairKind);
    const ProfileSet& s = r.profiles;
    json profiles = json::object();
    for (const ProfileField& f : kProfileFields)
        profiles[f.name] = s.*f.member;
    json out;
    out["pair"] = pair ? json(std::string(pair->text)) : json(nullptr);
    out["PairKind"] = r.pairKind;
    out["currentPrice"] = r.currentPrice;
    out["currentPriceText"] = formatPrice(r.currentPrice, r.pairKind, FormatSettings{});
    out["scaleTrades"] = r.scaleTrades;
    out["scaleOrders"] = r.scaleOrders;
    out["profiles"] = profiles;
    return out;
}

} // namespace pelmora
