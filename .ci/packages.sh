# shellcheck shell=bash
# Sourced by the CI scripts. The packages each purpose needs are listed
# once, in scripts/install-packages.sh, which also installs them:
#   install_packages PURPOSE...   the packages of those purposes
#   install_missing PACKAGE...    those of the named packages that are missing
# shellcheck source=scripts/install-packages.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/install-packages.sh"

