# Sourced by the setup tests: the stand-in mfsensorgroup.dll's cameras as
# its files in "$log".{class}.HASH hold them (the key's line, then the link).
#   camera_file NAME CLASS   the camera's file, if it exists
#   there NAME CLASS         whether it exists
#   link_named NAME CLASS    its symbolic link
#   cameras_now              every existing camera's key, sorted
camera_file() {
  local file
  for file in "$log".[{]*; do
    [ -f "$file" ] && head -n1 "$file" | grep -qF " name=$1 source=$2 " && { echo "$file"; return 0; }
  done
  return 1
}
there() { camera_file "$1" "$2" >/dev/null; }
link_named() { local file; file=$(camera_file "$1" "$2") && sed -n 2p "$file"; }
cameras_now() {
  local file
  for file in "$log".[{]*; do [ -f "$file" ] && head -n1 "$file"; done | sort
}
