// What only the POSIX platform layer offers.
#pragma once

// Outputs are written into an unnamed temporary (O_TMPFILE) where the file
// system supports it, and into a named one beside the output otherwise. The
// tests turn the named form on to check it where unnamed ones work.
void posix_use_named_temporaries(bool named);
