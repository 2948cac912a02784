#pragma once

#include <string>
#include <string_view>
#include <vector>

// The client configuration as text: read into a template, and written from it for a file
// ("cc_config.xml") or for a client's set_cc_config.
namespace hm {

class TTemplate;
struct TTemplateItem;

// Takes the values of the text into the template; items the text does not mention keep theirs,
// tags the template does not know are ignored. Tags compare regardless of case. A bool given as
// an empty element is true; a text value is unescaped.
void ReadConfiguration(TTemplate& config, std::string_view text);

// The value as it is written: an integer whole, a float with six decimals and a full stop, a bool
// as "1" or "0", a text escaped for XML. A number that does not read takes the default's.
std::string WrittenValue(const TTemplateItem& item);
// A bool value: anything but "0" and an empty text is true.
bool BoolValue(std::string_view value);

// The lines of a configuration file: only the items not at their default, each category that
// holds one of them around it, two blanks of indentation per level. None when every item is at
// its default.
std::vector<std::string> ConfigurationLines(const TTemplate& config);
// What set_cc_config sends: every item, one element per line, no indentation.
std::string ConfigurationDocument(const TTemplate& config);

enum class TSaveResult
{
    Written,
    NothingToSave, // every item is at its default; the file was not touched
    Failed,
};
// Writes ConfigurationLines to the file (CR LF line ends), replacing it.
[[nodiscard]] TSaveResult SaveConfiguration(const TTemplate& config, const std::string& path);

} // namespace hm
