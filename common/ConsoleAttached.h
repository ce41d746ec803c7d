// Whether the debug console is open, i.e. whether diagnostic lines are visible anywhere. A child
// process started now should share the diagnostic stream only then.
#pragma once

bool ConsoleAttached();
