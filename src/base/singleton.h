#pragma once

namespace kelvoranth {

// Process-wide access to a service: one object of T, built by whichever caller needs it
// first (from any thread) and destroyed at exit in reverse order of construction.
template <typename T> class Singleton
{
public:
    static T &instance()
    {
        static T s_inst;
        return s_inst;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;
};

} // namespace kelvoranth
