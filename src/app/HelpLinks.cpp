/*
 * Builds the help and About addresses by joining strings; nothing is checked, escaped or encoded.
 */
#include "app/HelpLinks.h"

namespace pagewell {

QString WebsiteLink(const QString& website, const QString& query)
{
    return website + query;
}

QString DonationPageAddress(const QString& makerDomain)
{
    return QStringLiteral("http://") + makerDomain + QStringLiteral("/donate-free-software.html");
}

QString AboutSiteAddress(const QString& siteDomain)
{
    return QStringLiteral("http://") + siteDomain + u'/';
}

} // namespace pagewell
