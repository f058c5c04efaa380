// The layer's line store asks Linux for huge pages where it can (MADV_HUGEPAGE); Windows has no
// such advice, and leaving it undefined leaves it out.
#pragma once
