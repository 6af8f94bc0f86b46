/*
 * _dl_find_object (2.35), through which the static unwinder finds a frame's unwind tables,
 * made from dl_iterate_phdr. The unwinder takes a failure here as "no tables", so it must
 * find them whenever the loader knows the object.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <string.h>

struct korvel_FindObject {
    uintptr_t address;
    struct dl_find_object *result;
    int found;
};

static int korvel_FindObjectIn(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    struct korvel_FindObject *find = data;
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    uintptr_t ehFrame = 0;
    int contains = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        const uintptr_t segment = info->dlpi_addr + ph->p_vaddr;
        if (ph->p_type == PT_LOAD) {
            if (find->address >= segment && find->address - segment < ph->p_memsz) {
                contains = 1;
            }
            start = segment < start ? segment : start;
            end = segment + ph->p_memsz > end ? segment + ph->p_memsz : end;
        } else if (ph->p_type == PT_GNU_EH_FRAME) {
            ehFrame = segment;
        }
    }
    if (!contains) {
        return 0;
    }
    memset(find->result, 0, sizeof *find->result);
    find->result->dlfo_map_start = (void *)start;
    find->result->dlfo_map_end = (void *)end;
    find->result->dlfo_eh_frame = (void *)ehFrame;
    find->found = 1;
    return 1;
}

int __wrap__dl_find_object(void *address, struct dl_find_object *result) {
    struct korvel_FindObject find = {(uintptr_t)address, result, 0};
    dl_iterate_phdr(korvel_FindObjectIn, &find);
    return find.found ? 0 : -1;
}
