function octave_patch_areas(case_dir)
%OCTAVE_PATCH_AREAS  floodsum in Octave on the meshes the Python tests wrote.
%   OCTAVE_PATCH_AREAS(CASE_DIR) reads every CASE_DIR/case_*.bin (little-
%   endian doubles: n, m, dot_thresh, max_dist, then vertices 3 x n,
%   one-based triangles 3 x m, normals 3 x n, areas 1 x n, column-major)
%   and writes floodsum's sums beside it as case_*.out, n doubles.
  files = dir(fullfile(case_dir, 'case_*.bin'));
  for k = 1:numel(files)
    path = fullfile(case_dir, files(k).name);
    fid = fopen(path, 'r', 'ieee-le');
    data = fread(fid, Inf, 'double')';
    fclose(fid);
    n = data(1); m = data(2);
    parts = cumsum([4, 3 * n, 3 * m, 3 * n, n]);
    vertices = reshape(data(parts(1) + 1:parts(2)), 3, n);
    triangles = reshape(data(parts(2) + 1:parts(3)), 3, m);
    normals = reshape(data(parts(3) + 1:parts(4)), 3, n);
    areas = data(parts(4) + 1:parts(5));
    sums = floodsum(vertices, triangles, normals, areas, data(3), data(4));
    fid = fopen(strrep(path, '.bin', '.out'), 'w', 'ieee-le');
    fwrite(fid, sums, 'double');
    fclose(fid);
  end
end
