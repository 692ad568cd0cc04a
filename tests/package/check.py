"""The Debian package, built from this checkout by scripts/package: clean
under lintian, exactly the files it should hold, installed with apt, the
installed player heard on a private sound server by the package's own
test (debian/tests/play, as autopkgtest runs it), `man tarvolin`, and a
purge that leaves nothing of it behind. It installs and purges through
sudo when not run as root."""

import os
import subprocess
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PLAYERS = ("tarvolin", "tarvolin-rt", "tarvolin-std", "tarvolin-bare")
FILES = ({"/usr/bin/" + p for p in PLAYERS}
         | {"/usr/share/man/man1/%s.1.gz" % p for p in PLAYERS}
         | {"/usr/share/doc/tarvolin/copyright", "/usr/share/doc/tarvolin/changelog.gz",
            "/usr/share/applications/tarvolin.desktop"}
         | {"/usr/share/doc/tarvolin/%s.gz" % doc
            for doc in ("README.md", "reference.md", "design.md", "performance.md")})


def quiet(*command):
    return subprocess.run(command, capture_output=True, text=True)


def as_root(*command):
    sudo = () if os.geteuid() == 0 else ("sudo",)
    return quiet(*sudo, "env", "DEBIAN_FRONTEND=noninteractive", *command)


def files_of(listing):
    """The paths in a listing that are not folders."""
    return {p for p in listing if p and not os.path.isdir(p)}


class Package(unittest.TestCase):
    def test_package(self):
        built = subprocess.run([os.path.join(TOP, "scripts", "package")],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        deb = built.stdout.strip().splitlines()[-1]
        self.assertTrue(os.path.isfile(deb), deb)

        lint = quiet("lintian", "--fail-on", "error,warning", deb)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)

        listing = quiet("sh", "-c", "dpkg-deb --fsys-tarfile '%s' | tar -t" % deb)
        packed = {n[1:] for n in listing.stdout.split() if not n.endswith("/")}
        self.assertEqual(packed, FILES)

        version = quiet("dpkg-deb", "-f", deb, "Version").stdout.strip()
        fields = quiet("dpkg-deb", "-f", deb, "Depends", "Recommends", "Suggests").stdout
        for wanted in ("vlc-plugin-base", "libvlc-bin", "libvlc5 (>= 3.0",
                       "pulseaudio | pipewire-pulse", "vlc-plugin-video-output"):
            self.assertIn(wanted, fields)

        described = quiet("dpkg-deb", "-f", deb, "Description").stdout
        self.assertIn("MPRIS", described)
        self.assertNotIn("Homepage", quiet("dpkg-deb", "-f", deb).stdout)

        installed = as_root("apt-get", "install", "-y", "--reinstall", deb)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        try:
            self.assertEqual(files_of(quiet("dpkg", "-L", "tarvolin").stdout.split("\n")),
                             FILES)
            self.assertEqual(quiet("/usr/bin/tarvolin", "--version").stdout,
                             "tarvolin %s\n" % version)
            entry = quiet("desktop-file-validate", "/usr/share/applications/tarvolin.desktop")
            self.assertEqual((entry.returncode, entry.stdout), (0, ""), entry.stderr)
            page = quiet("man", "-P", "cat", "tarvolin")
            self.assertEqual(page.returncode, 0, page.stderr)
            self.assertIn("XSPF", page.stdout)
            self.heard_installed()
        finally:
            purged = as_root("apt-get", "purge", "-y", "tarvolin")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertEqual({p for p in FILES if os.path.lexists(p)}, set())
        self.assertFalse(os.path.exists("/usr/share/doc/tarvolin"))
        self.assertNotEqual(quiet("dpkg", "-s", "tarvolin").returncode, 0)

    def heard_installed(self):
        """The package's own test, as autopkgtest runs it on the installed
        package: a generated list played and heard in full."""
        with tempfile.TemporaryDirectory(prefix="tarvolin-package-") as folder:
            played = subprocess.run([os.path.join(TOP, "debian", "tests", "play")],
                                    capture_output=True, text=True, timeout=120,
                                    cwd=folder, env=dict(os.environ, AUTOPKGTEST_TMP=folder))
        self.assertEqual(played.returncode, 0, played.stdout + played.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
