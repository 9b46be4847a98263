# Windows builds: the linker drops the sections nothing refers to. Measured on the 32-bit
# launcher: 6 KB less, all of it the runtime's. Our own objects are not split further
# (-ffunction-sections, -fdata-sections): measured, that made the launcher larger, not smaller.
# mingw's linker keeps every .eh_frame, and the unwind entries there refer to their functions, so
# a function with unwind information stays even when nothing calls it; what could go is the
# little without it, less than the alignment that one section per function costs.
# Link-time optimisation was tried and is not used: the i686 compiler (GCC 12) stops on our
# sources with an internal error.
add_link_options(LINKER:--gc-sections)
