// The object of type T that the calling thread is working for, set for a scope. A C interface
// whose callbacks carry no context (a filter plug-in's host interface) finds its state this way:
// the host makes its call object current around each call into the plug-in, and every callback the
// plug-in makes from that thread finds it. Scopes nest; each restores the one before it.
#pragma once

template <class T>
class CurrentOnThread {
public:
    explicit CurrentOnThread(T& object) : m_pPrevious(s_pCurrent) { s_pCurrent = &object; }
    ~CurrentOnThread() { s_pCurrent = m_pPrevious; }
    CurrentOnThread(const CurrentOnThread&) = delete;
    CurrentOnThread& operator=(const CurrentOnThread&) = delete;

    // The calling thread's current object, or null outside every scope.
    static T* Get() { return s_pCurrent; }

private:
    static inline thread_local T* s_pCurrent = nullptr;
    T* m_pPrevious;
};
