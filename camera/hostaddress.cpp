#include "camera/hostaddress.h"

#include <QRegularExpression>

namespace HostAddress {

QString pattern(Kind kind)
{
    const QString part = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])");
    const QString ipv4 = QStringLiteral("(?:%1\\.){3}%1").arg(part);
    if (kind == Ipv4)
        return ipv4;
    // A DNS label: at most 63 letters, digits and inner hyphens.
    const QString label = QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?");
    return QStringLiteral("%1|%2\\.local").arg(ipv4, label);
}

bool isAcceptable(const QString& text, Kind kind)
{
    // Anchored at the very end: "$" alone would also take a text with a line feed after it.
    static const QRegularExpression ipv4(QRegularExpression::anchoredPattern(pattern(Ipv4)));
    static const QRegularExpression camera(QRegularExpression::anchoredPattern(pattern(Camera)));
    return (kind == Ipv4 ? ipv4 : camera).match(text).hasMatch();
}

} // namespace HostAddress
