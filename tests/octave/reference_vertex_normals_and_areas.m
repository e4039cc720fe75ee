function [normals, areas] = reference_vertex_normals_and_areas(vertices, triangles)
%REFERENCE_VERTEX_NORMALS_AND_AREAS  Unit normals and areas per vertex, in m-code.
%   What floodsum_vertex_normals_and_areas computes, written plainly with
%   cross and accumarray, for comparing its bits.
%   [NORMALS, AREAS] = REFERENCE_VERTEX_NORMALS_AND_AREAS(VERTICES, TRIANGLES) takes
%   a 3 x N vertex matrix and a 3 x M one-based triangle matrix. NORMALS
%   (3 x N) is the area-weighted mean of the normals of the triangles around
%   each vertex, made unit length; AREAS (1 x N) gives each vertex a third
%   of the area of every triangle it is a corner of, so they sum to the
%   surface area.
  n = size(vertices, 2);
  a = vertices(:, triangles(1, :));
  b = vertices(:, triangles(2, :));
  c = vertices(:, triangles(3, :));
  face = cross(b - a, c - a, 1);                   % length = twice the area
  face_area = sqrt(sum(face .^ 2, 1)) / 2;
  normals = zeros(3, n);
  areas = zeros(1, n);
  for corner = 1:3
    v = triangles(corner, :);
    for axis = 1:3
      normals(axis, :) = normals(axis, :) + accumarray(v', face(axis, :)', [n, 1])';
    end
    areas = areas + accumarray(v', face_area' / 3, [n, 1])';
  end
  len = sqrt(sum(normals .^ 2, 1));
  len(len == 0) = 1;
  normals = normals ./ len;
end
