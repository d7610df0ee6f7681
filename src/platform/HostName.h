// The computer's user-visible name, or an empty text when the system reports none.
#pragma once

#include <QString>

namespace zelu {

QString userVisibleHostName();

}  // namespace zelu
