/*
 * Converts rows to and from their cache JSON form, and gives the space key's footer hint. The list
 * functions wrap the single-row ToJSON and FromJSON, and toggleHint looks for ToggleHinter at each
 * call.
 */
#include "tui/source.h"

#include "base/json.h"

namespace tui {

base::Json Item::ToJSON() const {
  base::Json v = base::Json::object();
  v["ID"] = ID;
  v["Ref"] = Ref;
  v["Title"] = Title;
  v["Sub"] = Sub;
  v["Meta"] = Meta;
  // FromJSON reads the null back as an empty list, so a round trip keeps rows equal.
  v["Tags"] = Tags.empty() ? base::Json(nullptr) : base::Json(Tags);
  v["Done"] = Done;
  v["Fav"] = Fav;
  return v;
}

base::Result<Item> Item::FromJSON(const base::Json& v) {
  Item item;
  base::Reader r(v, "row");
  r.Int64("ID", item.ID);
  r.String("Ref", item.Ref);
  r.String("Title", item.Title);
  r.String("Sub", item.Sub);
  r.String("Meta", item.Meta);
  r.Strings("Tags", item.Tags);
  r.Bool("Done", item.Done);
  r.Bool("Fav", item.Fav);
  // The reads above return nothing themselves, so a wrong-typed member or a non-object v makes the
  // row fail only here.
  KIVO_TRY(r.Finish());
  return item;
}

base::Json ItemsToJSON(const std::vector<Item>& items) {
  base::Json a = base::Json::array();
  for (const auto& item : items) {
    a.push_back(item.ToJSON());
  }
  return a;
}

base::Result<std::vector<Item>> ItemsFromJSON(const base::Json& v) {
  return base::DecodeList<Item>(v);
}

std::string toggleHint(const Source& source) {
  if (const auto* hinter = capability<ToggleHinter>(source)) {
    return hinter->ToggleHint();
  }
  return "space done";
}

}  // namespace tui
