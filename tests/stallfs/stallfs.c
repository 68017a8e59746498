/* A FUSE file system for the tests that stands for a server that stops answering.
 *
 *     stallfs SOURCE MOUNTPOINT KIND NAME CONTROL
 *
 * serves a copy of the tree SOURCE (directories and regular files, read into memory at the
 * start) at MOUNTPOINT, read-only. Every request of the kind KIND (lookup, getattr, open,
 * read, opendir, readdir, or none) for the entry named NAME is held while the file
 * CONTROL exists: the request is answered once CONTROL is removed. The first held request
 * creates CONTROL.held, so that a test knows the stall has begun. Entries and attributes
 * are never cached by the kernel (their timeouts are 0), so each kind of request reaches
 * the server every time it is needed. The program ends when MOUNTPOINT is unmounted or on
 * SIGTERM, unmounting it. */

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* One entry of the tree; the root is node 0, inode 1. */
struct node {
  char *name;
  size_t parent;
  mode_t mode;
  char *content; /* a file's bytes */
  size_t size;
};

static struct node *nodes;
static size_t node_count;
static size_t node_room;

static const char *stall_kind;
static const char *stall_name;
static const char *control_path;
static char held_path[4096];

/* How often a held request looks whether it may go on. */
static const long kPollNanoseconds = 10 * 1000 * 1000;

static void die(const char *what) {
  perror(what);
  exit(2);
}

static size_t add_node(const char *name, size_t parent, mode_t mode) {
  if (node_count == node_room) {
    node_room = node_room == 0 ? 64 : node_room * 2;
    nodes = realloc(nodes, node_room * sizeof *nodes);
    if (nodes == NULL)
      die("realloc");
  }
  struct node *added = &nodes[node_count];
  added->name = strdup(name);
  added->parent = parent;
  added->mode = mode;
  added->content = NULL;
  added->size = 0;
  return node_count++;
}

static void read_file(size_t index, const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == NULL)
    die(path);
  size_t room = 4096;
  char *bytes = malloc(room);
  size_t size = 0;
  size_t got;
  while (bytes != NULL && (got = fread(bytes + size, 1, room - size, file)) > 0) {
    size += got;
    if (size == room)
      bytes = realloc(bytes, room *= 2);
  }
  if (bytes == NULL)
    die("malloc");
  fclose(file);
  nodes[index].content = bytes;
  nodes[index].size = size;
}

static void load(const char *path, size_t parent) {
  DIR *directory = opendir(path);
  if (directory == NULL)
    die(path);
  struct dirent *entry;
  while ((entry = readdir(directory)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    char child[4096];
    snprintf(child, sizeof child, "%s/%s", path, entry->d_name);
    struct stat status;
    if (lstat(child, &status) != 0)
      die(child);
    if (S_ISDIR(status.st_mode)) {
      load(child, add_node(entry->d_name, parent, S_IFDIR | 0555));
    } else if (S_ISREG(status.st_mode)) {
      read_file(add_node(entry->d_name, parent, S_IFREG | 0444), child);
    }
  }
  closedir(directory);
}

/* Holds a request of `kind` for the entry `name` while the control file exists. */
static void maybe_stall(const char *kind, const char *name) {
  if (strcmp(kind, stall_kind) != 0 || strcmp(name, stall_name) != 0)
    return;
  if (access(control_path, F_OK) != 0)
    return;
  int held = open(held_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (held >= 0)
    close(held);
  const struct timespec poll = {0, kPollNanoseconds};
  while (access(control_path, F_OK) == 0)
    nanosleep(&poll, NULL);
}

static size_t index_of(fuse_ino_t inode) {
  return (size_t)inode - 1;
}

static int valid(fuse_ino_t inode) {
  return inode >= 1 && index_of(inode) < node_count;
}

static void fill_attributes(size_t index, struct stat *status) {
  memset(status, 0, sizeof *status);
  status->st_ino = index + 1;
  status->st_mode = nodes[index].mode;
  status->st_nlink = S_ISDIR(nodes[index].mode) ? 2 : 1;
  status->st_size = (off_t)nodes[index].size;
  status->st_blksize = 4096;
  status->st_blocks = (blkcnt_t)((nodes[index].size + 511) / 512);
}

static void do_lookup(fuse_req_t request, fuse_ino_t parent, const char *name) {
  maybe_stall("lookup", name);
  for (size_t index = 1; index < node_count; ++index) {
    if (nodes[index].parent == index_of(parent) && strcmp(nodes[index].name, name) == 0) {
      struct fuse_entry_param entry;
      memset(&entry, 0, sizeof entry);
      entry.ino = index + 1;
      fill_attributes(index, &entry.attr);
      fuse_reply_entry(request, &entry);
      return;
    }
  }
  fuse_reply_err(request, ENOENT);
}

static void do_getattr(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *info) {
  (void)info;
  if (!valid(inode)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  maybe_stall("getattr", nodes[index_of(inode)].name);
  struct stat status;
  fill_attributes(index_of(inode), &status);
  fuse_reply_attr(request, &status, 0);
}

static void do_open(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *info) {
  if (!valid(inode) || S_ISDIR(nodes[index_of(inode)].mode)) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  maybe_stall("open", nodes[index_of(inode)].name);
  fuse_reply_open(request, info);
}

static void do_read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
                    struct fuse_file_info *info) {
  (void)info;
  const struct node *file = &nodes[index_of(inode)];
  maybe_stall("read", file->name);
  if ((size_t)offset >= file->size) {
    fuse_reply_buf(request, NULL, 0);
    return;
  }
  const size_t left = file->size - (size_t)offset;
  fuse_reply_buf(request, file->content + offset, size < left ? size : left);
}

static void do_opendir(fuse_req_t request, fuse_ino_t inode, struct fuse_file_info *info) {
  if (!valid(inode) || !S_ISDIR(nodes[index_of(inode)].mode)) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  maybe_stall("opendir", nodes[index_of(inode)].name);
  fuse_reply_open(request, info);
}

/* Adds one entry at listing position `position` when it is past `offset`; false when the
 * reply has no room left. */
static int add_entry(fuse_req_t request, char *buffer, size_t size, size_t *used, off_t offset,
                     off_t position, const char *name, size_t index) {
  if (position <= offset)
    return 1;
  struct stat status;
  fill_attributes(index, &status);
  const size_t needed =
      fuse_add_direntry(request, buffer + *used, size - *used, name, &status, position);
  if (needed > size - *used)
    return 0;
  *used += needed;
  return 1;
}

static void do_readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
                       struct fuse_file_info *info) {
  (void)info;
  const size_t directory = index_of(inode);
  maybe_stall("readdir", nodes[directory].name);
  char *buffer = malloc(size);
  if (buffer == NULL) {
    fuse_reply_err(request, ENOMEM);
    return;
  }
  size_t used = 0;
  off_t position = 1;
  int room = add_entry(request, buffer, size, &used, offset, position++, ".", directory) &&
             add_entry(request, buffer, size, &used, offset, position++, "..",
                       nodes[directory].parent);
  for (size_t index = 1; room && index < node_count; ++index) {
    if (nodes[index].parent == directory)
      room = add_entry(request, buffer, size, &used, offset, position++, nodes[index].name, index);
  }
  fuse_reply_buf(request, buffer, used);
  free(buffer);
}

static const struct fuse_lowlevel_ops operations = {
    .lookup = do_lookup,
    .getattr = do_getattr,
    .open = do_open,
    .read = do_read,
    .opendir = do_opendir,
    .readdir = do_readdir,
};

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: stallfs SOURCE MOUNTPOINT KIND NAME CONTROL\n");
    return 2;
  }
  stall_kind = argv[3];
  stall_name = argv[4];
  control_path = argv[5];
  snprintf(held_path, sizeof held_path, "%s.held", control_path);
  add_node("", 0, S_IFDIR | 0555);
  load(argv[1], 0);

  char *fuse_argv[] = {argv[0], "-o", "ro,default_permissions,fsname=stallfs", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse_session *session = fuse_session_new(&args, &operations, sizeof operations, NULL);
  if (session == NULL)
    return 2;
  if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, argv[2]) != 0) {
    fuse_session_destroy(session);
    return 2;
  }
  /* Several threads, so that a held request leaves the others answered. */
  const int result = fuse_session_loop_mt(session, 0);
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  return result == 0 ? 0 : 1;
}
