#pragma once

// Remembers the most recently constructed instance of T in one class-wide pointer per T.
// Each new instance overwrites it; destruction leaves it as it is. Nothing looks instances up
// through it: it only records the last one made.
template <typename T> class SingletonEx
{
public:
    // Meaningful only while that instance is alive.
    static T *lastInstance() { return static_cast<T *>(s_instance); }

protected:
    // The base is recorded rather than T: while this constructor runs, T does not exist yet, and
    // converting to it here would be undefined. The conversion waits for lastInstance().
    SingletonEx() { s_instance = this; }
    ~SingletonEx() = default;
    SingletonEx(const SingletonEx &) = delete;
    SingletonEx &operator=(const SingletonEx &) = delete;

private:
    static inline SingletonEx *s_instance = nullptr;
};
