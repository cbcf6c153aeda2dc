/*
 * Holds channel bytes by id until the page fetches them, and defines the channel group whose
 * single "fetch" command hands them out. The shell puts data under an id; the handler reads the id
 * from the lower-case header, parses it, and takes the data. A missing header, a malformed id or
 * an unknown id each gives its own error text.
 */
#include "shell/channel.h"

#include <string>

#include "shell/ipc_protocol.h"

namespace twine {

void ChannelDataQueue::put(std::uint32_t id, std::vector<std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  // A second put under the same id replaces the earlier bytes.
  pending_[id] = std::move(data);
}

std::optional<std::vector<std::uint8_t>> ChannelDataQueue::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  // The data is moved out and its entry erased, so each id is taken at most once and a second take
  // returns nothing.
  auto data = std::move(it->second);
  pending_.erase(it);
  return data;
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
  auto value = parse_callback_id(text);  // the same decimal form as the page's callback ids
  // parse_callback_id accepts values up to 2^53 - 1, so the 32-bit range is checked here:
  // "4294967295" passes, while "4294967296" is refused.
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

CommandGroupDefinition channel_group_definition(std::shared_ptr<ChannelDataQueue> queue) {
  CommandGroupDefinition d;
  d.name = std::string(kChannelGroupName);
  d.recognises = [](const std::string& command) { return command == kChannelFetchName; };
  // The group shares the queue with the shell through the moved-in shared pointer.
  d.handle = [queue = std::move(queue)](const std::string&, const PageCall& call) {
    auto header = call.headers.find(kChannelIdHeader);
    if (header == call.headers.end()) return CallAnswer::error_text("missing Twine-Channel-Id header");
    auto id = parse_channel_id(header->second);
    if (!id) return CallAnswer::error_text("malformed Twine-Channel-Id header");
    auto data = queue->take(*id);
    if (!data) return CallAnswer::error_text("no channel data with id " + std::to_string(*id));
    // A successful fetch answers the raw bytes, marked ok.
    return CallAnswer{true, AnswerKind::Bytes, std::move(*data)};
  };
  return d;
}

}  // namespace twine
