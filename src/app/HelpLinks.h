#ifndef PAGEWELL_HELP_LINKS_H
#define PAGEWELL_HELP_LINKS_H

#include <QString>

namespace pagewell {

// The product website with `query` ("?playvideo", "?social=fb") appended as it is, whatever the
// website already ends with.
QString WebsiteLink(const QString& website, const QString& query);

// The donation page on the maker's web server; it does not depend on the website.
QString DonationPageAddress(const QString& makerDomain);

// The address the About dialog shows: "http://", the site domain and "/". With no site domain
// (the website lies elsewhere) it is "http:///".
QString AboutSiteAddress(const QString& siteDomain);

} // namespace pagewell

#endif
