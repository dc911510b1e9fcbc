// Keeps a unit library valid while its folder has no sources yet.
