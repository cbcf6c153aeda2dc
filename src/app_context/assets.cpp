#include "app_context/assets.h"

namespace tallywren {

AssetTable make_empty_asset_table() { return AssetTable{}; }

AssetsBox box_asset_table(AssetTable table) {
  return AssetsBox{std::make_unique<AssetTable>(std::move(table)), nullptr};
}

}  // namespace tallywren
