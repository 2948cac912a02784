/*
 * Turns client exit statuses and RPC reason codes into translated texts. ExitStatusText looks up
 * the fixed table first, then treats -99 to -1 as application errors, and otherwise shows the code
 * in decimal and hex. Placeholders are filled after translation, so a translation may move or drop
 * them.
 */
#include "core/model/status_texts.h"

#include "core/foundation/numbers.h"
#include "core/foundation/translate.h"

#include <array>
#include <string_view>

namespace hm {

namespace {

struct TCodeText
{
    int code;
    const char* text;
};

// The table is searched in order and the first equal code wins; -221 and kExitAbortedByProject
// share one text, as do -197 and kExitAbortedViaGui.
constexpr TCodeText kExitTexts[] = {
    {0, N_("success")},
    {404, N_("HTTP file not found")},
    {407, N_("HTTP proxy authentication failure")},
    {416, N_("HTTP range request error")},
    {500, N_("HTTP internal server error")},
    {501, N_("HTTP not implemented")},
    {502, N_("HTTP bad gateway")},
    {503, N_("HTTP service unavailable")},
    {504, N_("HTTP gateway timeout")},
    {kExitAbortedByProject, N_("aborted by project")},
    {kExitAbortedViaGui, N_("aborted by user")},
    {-224, N_("file not found")},
    {-223, N_("can't change owner")},
    {-222, N_("group not found")},
    {-221, N_("aborted by project")},
    {-220, N_("duplicate name")},
    {-219, N_("wrong URL")},
    {-218, N_("couldn't truncate file")},
    {-217, N_("couldn't sync file")},
    {-216, N_("couldn't flush file")},
    {-213, N_("writing account file failed")},
    {-212, N_("invalid account key")},
    {-211, N_("master page parse failed")},
    {-210, N_("master page download failed")},
    {-209, N_("init master page download failed")},
    {-208, N_("account creation disabled")},
    {-207, N_("email address already in use")},
    {-206, N_("bad password")},
    {-205, N_("bad email address")},
    {-203, N_("no available network connection")},
    {-197, N_("aborted by user")},
    {-187, N_("upload failed")},
    {-186, N_("download failed")},
    {-185, N_("computation couldn't start")},
    {-184, N_("HTTP error")},
    {-183, N_("project down")},
    {-177, N_("resource limit exceeded")},
    {-163, N_("not all files were found")},
    {-135, N_("user rejected executable file")},
    {-134, N_("hex-format key data is bad")},
    {-131, N_("output file too big")},
    {-123, N_("no valid signature found")},
    {-120, N_("RSA key check failed for a file")},
    {-119, N_("MD5 checksum failed for a file")},
    {-115, N_("giveup on upload")},
    {-114, N_("giveup on download")},
};

// Indexed by the reason code; entry 0 also serves every code outside the table.
constexpr std::array<const char*, 8> kRpcReasons = {
    N_("unknown reason"),         N_("requested by user"),          N_("to report completed tasks"),
    N_("to fetch work"),          N_("to send trickle-up message"), N_("requested by account manager"),
    N_("project initialization"), N_("requested by project"),
};

// Replaces the first `placeholder` of a translated text; a translation without it gets nothing.
void Fill(std::string& text, std::string_view placeholder, std::string_view value)
{
    // Only the first occurrence is replaced; a second one stays as written.
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

std::string Hex(unsigned value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The do-while makes 0 still yield "0"; each digit is inserted at the front, so the most
    // significant comes first: 255 gives "ff".
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return out;
}

} // namespace

std::string ExitStatusText(int code)
{
    for (const TCodeText& entry : kExitTexts) {
        if (entry.code == code) {
            return _(entry.text);
        }
    }
    // Example: -5 gives "app error -5".
    if (code >= -99 && code <= -1) {
        std::string text = _("app error %d");
        Fill(text, "%d", FormatInt(code));
        return text;
    }
    // Example: 1000, absent from the table, gives "error 1000 (0x3e8)"; a negative code shows the
    // hex of its unsigned conversion.
    std::string text = _("error %d (0x%x)");
    Fill(text, "%d", FormatInt(code));
    Fill(text, "%x", Hex(static_cast<unsigned>(code)));
    return text;
}

const char* RpcReasonText(int code) noexcept
{
    // Codes 1 to 7 are known, and 3 gives "to fetch work"; 0, 8 and negative codes read as
    // "unknown reason".
    const bool known = code >= 1 && code < static_cast<int>(kRpcReasons.size());
    return _(kRpcReasons[known ? static_cast<std::size_t>(code) : 0]);
}

} // namespace hm
