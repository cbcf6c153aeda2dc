#pragma once
#include <memory>

namespace tallywren {

// Front-end files compiled into the client. This client's table is empty.
struct AssetTable {};

struct AssetOps;

// The boxed table with its table of operations.
struct AssetsBox {
  std::unique_ptr<AssetTable> table;
  const AssetOps* ops = nullptr;
};

AssetTable make_empty_asset_table();
AssetsBox box_asset_table(AssetTable table);

}  // namespace tallywren
