#include "filterhost/ProcessSetup.h"

namespace filterhost {

void SetUpProcess() {}

} // namespace filterhost
