#include "model/codepage.h"

#include <QStringDecoder>

namespace upl::model {

QString fromWindows1252(QByteArrayView bytes)
{
    // Qt provides Windows-1252 through ICU; a fresh decoder per call keeps
    // this free of shared state.
    QStringDecoder decoder("windows-1252");
    return decoder.decode(bytes);
}

}  // namespace upl::model
