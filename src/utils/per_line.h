#pragma once

/// Marks a stage of one record, called once a record: inlined into its
/// caller, as one function would be, so that the parts cost no calls.
#define DROIDTAIL_PER_LINE [[gnu::always_inline]] inline
