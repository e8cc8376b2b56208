#pragma once

#include <string>

#include "CommonOptions.h"

// What `params get` and `params set` are both told: the controller, how long to wait for it, and
// for a set the saved record to write from.
struct ParamsOptions
{
    std::string port;
    int id = 0;
    int timeoutMs = CommonOptions::kDefaultTimeoutMs; // each reply's deadline
    bool json = false;                                // get

    // set: a saved record whose fields fill what the options leave out.
    std::string fromFile;
};
