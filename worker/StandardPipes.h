// The worker's two streams, taken over from its standard input and output, where the client put
// them. Afterwards the standard streams no longer reach the pipes, so nothing printed (by us or a
// library) can land among the responses. A client that has gone shows up as a failed write, which
// ends the worker in order.
#pragma once

#include <memory>
#include <string>

#include "common/PipeHandle.h"

class StandardPipes {
public:
    // Once, at the start of the worker. On failure answers nullptr with the message for the user.
    static std::unique_ptr<StandardPipes> TakeOver(std::string& error);

    // Closes both ends.
    virtual ~StandardPipes() = default;

    virtual PipeHandle Commands() const = 0;
    virtual PipeHandle Responses() const = 0;
};
