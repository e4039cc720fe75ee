function [v, t, nrm, a] = shuffle_mesh(v, t, nrm, a, seed)
% The same mesh with its vertices numbered at random (from SEED): positions,
% normals and areas move with their vertex, and the corners follow.
  rand('state', seed + 100);
  new_of_old = randperm(size(v, 2));
  v(:, new_of_old) = v;
  nrm(:, new_of_old) = nrm;
  a(new_of_old) = a;
  t = new_of_old(t);
end
