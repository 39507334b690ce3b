// Process entry only: everything else starts in run().
#include "app/run.hpp"

int main() { return brisenvolt::host::process_entry(); }
