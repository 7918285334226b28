#pragma once

// Replaces the global operator new of the test program that links failing_allocator.cpp.

// Lets that many allocations through, then makes every later one throw std::bad_alloc;
// a negative count lets all of them through.
void fail_allocations_after(long count);

// Whether an allocation has failed since the last fail_allocations_after.
bool allocation_failed();
