#pragma once
// Channel data waiting for the page to fetch it, and the channel group that hands it out.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/bridge.h"
#include "shell/command_group.h"

namespace twine {

// kChannelGroupName and kChannelFetchCommand ("plugin:" + group + "|fetch") are the bridge's.
inline constexpr std::string_view kChannelFetchName = "fetch";
// As PageCall holds header names: lower case.
inline constexpr std::string_view kChannelIdHeader = "twine-channel-id";

// Pending bytes by channel id, behind one lock; shared by the shell and the channel group.
class ChannelDataQueue {
 public:
  // Replaces data an id already had (an id is used once).
  void put(std::uint32_t id, std::vector<std::uint8_t> data);
  // The data for `id`, removed from the queue.
  std::optional<std::vector<std::uint8_t>> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> pending_;
};

// The shell's state entry for the queue.
struct ChannelQueueState {
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
};

// A channel id as the header carries it: decimal digits, at most 2^32 - 1.
std::optional<std::uint32_t> parse_channel_id(std::string_view text);

// The channel group: "fetch" answers the queued bytes for the id in the request's header.
CommandGroupDefinition channel_group_definition(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace twine
