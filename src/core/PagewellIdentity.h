#ifndef PAGEWELL_IDENTITY_H
#define PAGEWELL_IDENTITY_H

#include "PagewellBuildConfig.h"

#include <string>
#include <string_view>

namespace pagewell {

// The product's name: window caption, instance lock, settings key, and part of messages.
inline constexpr std::u16string_view ProductName = u"Pagewell";

namespace detail {
// Widens an ASCII build constant at compile time.
template <size_t N> struct WideLiteral
{
    char16_t Text[N] = {};
    constexpr explicit WideLiteral(const char (&text)[N])
    {
        for (size_t i = 0; i < N; ++i) {
            Text[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
};
inline constexpr WideLiteral MakerDomainText{PAGEWELL_MAKER_DOMAIN};
} // namespace detail

// The maker's web domain, fixed at build time: the host of every fixed web address.
inline constexpr std::u16string_view MakerDomain{detail::MakerDomainText.Text,
                                                 sizeof(PAGEWELL_MAKER_DOMAIN) - 1};

// The application version, from the CMake project version.
inline constexpr std::string_view AppVersionText = PAGEWELL_VERSION;

// The version as wide text, for the document's Creator entry.
inline std::u16string AppVersion()
{
    return std::u16string(AppVersionText.begin(), AppVersionText.end());
}

// "Pagewell v" and the version.
inline std::u16string CreatorText(std::u16string_view version)
{
    return u"Pagewell v" + std::u16string(version);
}

// "Inkstead - " and the address of the maker's web site.
inline std::u16string ProducerText()
{
    return u"Inkstead - http://" + std::u16string(MakerDomain) + u"/";
}

} // namespace pagewell

#endif
