#pragma once
// The JSON reader of window definitions: the authority on the window keys, their accepted
// forms and the defaults of missing keys.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_context/window_definition.h"
#include "core/result.h"

namespace tallywren {

// The JSON names of each enumeration, in declaration order.
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};
std::span<const EnumName<Theme>> enum_names(Theme);
std::span<const EnumName<TitleBarStyle>> enum_names(TitleBarStyle);
std::span<const EnumName<ScrollBarStyle>> enum_names(ScrollBarStyle);
std::span<const EnumName<BackgroundThrottlingPolicy>> enum_names(BackgroundThrottlingPolicy);
std::span<const EnumName<WindowEffect>> enum_names(WindowEffect);
std::span<const EnumName<WindowEffectState>> enum_names(WindowEffectState);

struct WindowDefinitionError {
  enum class Kind { Syntax, NotAnObject, UnknownKey, DuplicateKey, InvalidValue };
  Kind kind = Kind::Syntax;
  std::string key;  // the key concerned (canonical form for a duplicate), empty for Syntax/NotAnObject
  std::string message;
};

// One window key: its canonical name and the other forms the reader accepts.
struct WindowKey {
  std::string_view name;
  std::array<std::string_view, 2> aliases;  // unused slots are empty
  // Reads a present value into the definition; an error names what was expected.
  Status<std::string> (*read)(const nlohmann::json& value, WindowDefinition& into);
};

// Every key in the reader's order (61 keys, 97 accepted forms).
std::span<const WindowKey> window_definition_keys();

// Reads a JSON object. A parsed object keeps one value per key text, so a key repeated
// under the very same text can only be seen by parse_window_definition_text.
Result<WindowDefinition, WindowDefinitionError> parse_window_definition(const nlohmann::json& object);
Result<WindowDefinition, WindowDefinitionError> parse_window_definition_text(std::string_view text);

}  // namespace tallywren
